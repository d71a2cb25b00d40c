<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko">
<context>
    <name>Velkor</name>
    <message>
        <source>Confirm</source>
        <translation>확인</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>취소</translation>
    </message>
    <message>
        <source>LOGIN_ERROR</source>
        <translation>로그인 실패</translation>
    </message>
    <message>
        <source>LOGIN_ERROR_NOT_EXIST</source>
        <translation>아이디 또는 비밀번호가 올바르지 않습니다.</translation>
    </message>
    <message>
        <source>LOGIN_ERROR_ALREADY_LOGIN</source>
        <translation>로그인을 완료하지 못했습니다. 네트워크를 확인한 후 다시 시도하십시오.</translation>
    </message>
    <message>
        <source>LOGIN_ERROR_SERVER_UNREACHABLE</source>
        <translation>관리 서버 %1의 포트 %2에 연결하지 못했습니다. 서버 주소와 포트, 네트워크를 확인하십시오.</translation>
    </message>
    <message>
        <source>FORCE_LOGIN_POPUP_TITLE</source>
        <translation>다른 컴퓨터에서 이 계정으로 로그인되어 있습니다</translation>
    </message>
    <message>
        <source>FORCE_LOGIN_POPUP_MSG</source>
        <translation>컴퓨터: %1
공인 주소: %2

그 컴퓨터의 로그인을 끝내고 여기에서 로그인하시겠습니까?</translation>
    </message>
    <message>
        <source>SERVER_CONNECT_ERROR</source>
        <translation>서버에 연결할 수 없습니다</translation>
    </message>
    <message>
        <source>SERVER_CONNECT_FAILED</source>
        <translation>버전 정보를 불러오지 못했습니다. 네트워크 연결을 확인하십시오.</translation>
    </message>
    <message>
        <source>DOWNLOAD_NEWAPP</source>
        <translation>VelkorAgent의 새 버전이 있습니다</translation>
    </message>
    <message>
        <source>DOWNLOAD_NEWAPP_MSG1</source>
        <translation>%1

지금 다운로드 페이지를 여시겠습니까?</translation>
    </message>
    <message>
        <source>DOWNLOAD_NEWAPP_MSG2</source>
        <translation>지금 다운로드 페이지를 여시겠습니까?</translation>
    </message>
    <message>
        <source>Login Progress</source>
        <translation>로그인 중</translation>
    </message>
    <message>
        <source>Duplicate Login: You are logined in on another PC.</source>
        <translation>중복 로그인: 다른 PC에서 로그인되어 있습니다.</translation>
    </message>
    <message>
        <source>Account verification failed: Please check your network</source>
        <translation>계정 확인 실패: 네트워크를 확인하십시오</translation>
    </message>
    <message>
        <source>Account authentication failure: Please check ID / Password</source>
        <translation>계정 인증 실패: 아이디와 비밀번호를 확인하십시오</translation>
    </message>
    <message>
        <source>Account verification complete</source>
        <translation>계정 확인 완료</translation>
    </message>
    <message>
        <source>Error log check error</source>
        <translation>장애 유형 목록을 불러오지 못했습니다</translation>
    </message>
    <message>
        <source>Error creating new session</source>
        <translation>새 세션을 만들지 못했습니다</translation>
    </message>
    <message>
        <source>Completed creating new session</source>
        <translation>새 세션을 만들었습니다</translation>
    </message>
    <message>
        <source>MaxWaitingNumber3</source>
        <translation>대기 세션 최대 3개</translation>
    </message>
    <message>
        <source>MaxWaitingNumber6</source>
        <translation>대기 세션 최대 6개</translation>
    </message>
    <message>
        <source>SESSION_NOT_SUPPORT_POPUP_TITLE</source>
        <translation>모바일 기기는 지원하지 않습니다</translation>
    </message>
    <message>
        <source>SESSION_NOT_SUPPORT_POPUP_MSG</source>
        <translation>고객이 모바일 기기에서 접속했습니다. 모바일 기기는 지원하지 않으므로 세션을 삭제했습니다.</translation>
    </message>
    <message>
        <source>SESSION_LOGOUT_POPUP_TITLE</source>
        <translation>로그아웃되었습니다</translation>
    </message>
    <message>
        <source>SESSION_LOGOUT_POPUP_MSG</source>
        <translation>서버가 이 로그인을 종료했습니다. VelkorAgent를 닫습니다.</translation>
    </message>
    <message>
        <source>QUIT_POPUP_TITLE</source>
        <translation>VelkorAgent를 종료하시겠습니까?</translation>
    </message>
    <message>
        <source>QUIT_POPUP_MSG</source>
        <translation>종료하면 대기 중인 세션이 끝납니다.</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>오프라인</translation>
    </message>
    <message>
        <source>Online</source>
        <translation>온라인</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>연결됨</translation>
    </message>
    <message>
        <source>Expired</source>
        <translation>만료됨</translation>
    </message>
    <message>
        <source>SessionRestore</source>
        <translation>세션 복원 중</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>세션</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>상태</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>시간</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>번호</translation>
    </message>
</context>
<context>
    <name>VKLoginViewController</name>
    <message>
        <source>VelkorAgent</source>
        <translation>VelkorAgent</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>아이디</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>비밀번호</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>로그인</translation>
    </message>
    <message>
        <source>Sign Up</source>
        <translation>회원 가입</translation>
    </message>
    <message>
        <source>Log In with Saved Account</source>
        <translation>저장된 계정으로 로그인</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>설정</translation>
    </message>
</context>
<context>
    <name>LoginProgessViewController</name>
    <message>
        <source>VelkorAgent</source>
        <translation>VelkorAgent</translation>
    </message>
    <message>
        <source>Back to Login</source>
        <translation>로그인 화면으로</translation>
    </message>
</context>
<context>
    <name>LoginErrorViewController</name>
    <message>
        <source>Login Failed</source>
        <translation>로그인 실패</translation>
    </message>
    <message>
        <source>The account could not be verified. Check your ID and password.</source>
        <translation>계정을 확인하지 못했습니다. 아이디와 비밀번호를 확인하십시오.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>확인</translation>
    </message>
</context>
<context>
    <name>DuplicateLoginViewController</name>
    <message>
        <source>Duplicate Login</source>
        <translation>중복 로그인</translation>
    </message>
    <message>
        <source>This account is logged in on another computer.</source>
        <translation>다른 컴퓨터에서 이 계정으로 로그인되어 있습니다.</translation>
    </message>
    <message>
        <source>Computer</source>
        <translation>컴퓨터</translation>
    </message>
    <message>
        <source>Address (public / private)</source>
        <translation>주소 (공인 / 사설)</translation>
    </message>
    <message>
        <source>Log In with Another ID</source>
        <translation>다른 아이디로 로그인</translation>
    </message>
    <message>
        <source>Log In Here</source>
        <translation>여기에서 로그인</translation>
    </message>
</context>
<context>
    <name>VKVelkorAgentViewController</name>
    <message>
        <source>VelkorAgent</source>
        <translation>VelkorAgent</translation>
    </message>
    <message>
        <source>Waiting Sessions</source>
        <translation>대기 세션</translation>
    </message>
    <message>
        <source>Create Session</source>
        <translation>세션 만들기</translation>
    </message>
    <message>
        <source>Delete Session</source>
        <translation>세션 삭제</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>종료</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>설정</translation>
    </message>
</context>
<context>
    <name>VKConfigurationViewController</name>
    <message>
        <source>Settings</source>
        <translation>설정</translation>
    </message>
    <message>
        <source>Server Port</source>
        <translation>서버 포트</translation>
    </message>
    <message>
        <source>Remember ID</source>
        <translation>아이디 저장</translation>
    </message>
    <message>
        <source>Remember Password</source>
        <translation>비밀번호 저장</translation>
    </message>
    <message>
        <source>Log In Automatically</source>
        <translation>자동 로그인</translation>
    </message>
    <message>
        <source>Replace Expired Sessions Automatically</source>
        <translation>만료된 세션 자동으로 다시 만들기</translation>
    </message>
    <message>
        <source>Start-up and Time-out...</source>
        <translation>시작 및 시간 제한...</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>적용</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>취소</translation>
    </message>
</context>
<context>
    <name>ConfigurationManagerViewController</name>
    <message>
        <source>Start-up and Time-out</source>
        <translation>시작 및 시간 제한</translation>
    </message>
    <message>
        <source>Log In Automatically (start with the desktop session)</source>
        <translation>자동 로그인 (데스크톱 세션과 함께 시작)</translation>
    </message>
    <message>
        <source>Log In Automatically on Start</source>
        <translation>시작할 때 자동 로그인</translation>
    </message>
    <message>
        <source>Choose the Server Port</source>
        <translation>서버 포트 직접 선택</translation>
    </message>
    <message>
        <source>Time-out</source>
        <translation>시간 제한</translation>
    </message>
    <message>
        <source>seconds</source>
        <translation>초</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>확인</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>취소</translation>
    </message>
</context>
</TS>
